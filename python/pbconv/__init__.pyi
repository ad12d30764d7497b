import os
from typing import BinaryIO, Literal, Optional, Sequence, Union

from ._errors import Error as Error, SchemaError as SchemaError

FormatWord = Literal["json", "yaml", "bin", "txtpb"]
FORMATS: tuple[str, ...]

class Converter:
    """One message type of a schema with its options; safe to share between threads."""

    @property
    def type(self) -> str: ...
    @property
    def discard_unknown(self) -> bool: ...
    @property
    def indent(self) -> Optional[int]: ...
    @property
    def proto_names(self) -> bool: ...
    @property
    def emit_defaults(self) -> bool: ...
    @property
    def enum_numbers(self) -> bool: ...
    @property
    def allow_partial(self) -> bool: ...
    def convert(self, data: Union[bytes, bytearray, memoryview, str], src: FormatWord, dst: FormatWord) -> bytes:
        """Converts one message, the GIL released; raises pbconv.Error for bad input, ValueError for a wrong format
        word, TypeError for arguments of the wrong type or number."""
    def convert_stream(self, fin: BinaryIO, fout: BinaryIO, src: FormatWord, dst: FormatWord, jobs: int = 1) -> None:
        """Converts a stream of records (JSON Lines, YAML documents, delimited binary) on `jobs` threads."""
    def convert_file(
        self,
        input: Union[str, os.PathLike[str]],
        output: Union[str, os.PathLike[str]],
        src: FormatWord,
        dst: FormatWord,
        *,
        stream: bool = False,
        jobs: int = 1,
    ) -> None:
        """Converts a file into another that is replaced only when the whole conversion succeeded."""

class Schema:
    """A set of message types from .proto files or a FileDescriptorSet."""

    def __init__(
        self,
        *,
        protos: Optional[Sequence[str]] = None,
        include: Optional[Sequence[str]] = None,
        descriptor_set: Union[None, str, os.PathLike[str], bytes, bytearray, memoryview] = None,
    ) -> None: ...
    def converter(
        self,
        type: Optional[str] = None,
        *,
        discard_unknown: bool = False,
        indent: Optional[int] = None,
        proto_names: bool = False,
        emit_defaults: bool = False,
        enum_numbers: bool = False,
        allow_partial: bool = False,
    ) -> Converter:
        """A converter of the message type `type`; raises pbconv.SchemaError when the schema lacks it."""
    def descriptor_set(self) -> bytes:
        """The serialized FileDescriptorSet of the schema's files and all they import."""
