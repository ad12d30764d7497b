from typing import Optional

class Error(ValueError):
    message: str
    line: Optional[int]
    column: Optional[int]
    offset: Optional[int]
    record: Optional[int]
    positions: list[tuple[Optional[int], Optional[int], Optional[int]]]
    def __init__(
        self,
        text: str,
        *,
        message: Optional[str] = ...,
        line: Optional[int] = ...,
        column: Optional[int] = ...,
        offset: Optional[int] = ...,
        record: Optional[int] = ...,
        positions: object = ...,
    ) -> None: ...

class SchemaError(Error): ...
