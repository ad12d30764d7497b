from typing import Optional

class Error(ValueError):
    message: str
    line: Optional[int]
    column: Optional[int]
    offset: Optional[int]
    record: Optional[int]
    positions: list[tuple[Optional[int], Optional[int], Optional[int]]]
    hint: Optional[str]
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
        hint: Optional[str] = ...,
    ) -> None: ...

class SchemaError(Error): ...
