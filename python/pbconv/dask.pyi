import os
from typing import Any, Iterable, Optional, Sequence, Union

EXTENSIONS: dict[str, str]

def convert_files(
    inputs: Iterable[Union[str, os.PathLike[str]]],
    output_dir: Union[str, os.PathLike[str]],
    *,
    protos: Optional[Sequence[str]] = None,
    include: Optional[Sequence[str]] = None,
    descriptor_set: Union[None, str, os.PathLike[str], bytes] = None,
    type: str,
    src: str,
    dst: str,
    stream: bool = False,
    client: Any = None,
    discard_unknown: bool = False,
    indent: Optional[int] = None,
) -> list[tuple[Optional[str], Optional[BaseException]]]: ...
def convert_bag(
    bag: Any,
    *,
    protos: Optional[Sequence[str]] = None,
    include: Optional[Sequence[str]] = None,
    descriptor_set: Union[None, str, os.PathLike[str], bytes] = None,
    type: str,
    src: str,
    dst: str,
    discard_unknown: bool = False,
    indent: Optional[int] = None,
) -> Any: ...
