"""The exception classes of pbconv, raised by its native part."""


class Error(ValueError):
    """A message, stream or schema that cannot be converted.

    str(error) is the whole text: for a stream, "record N (line L): MESSAGE"
    (or "(byte B)" for binary input). The attributes hold its parts:

    message: the fault in the library's words, e.g.
        'proto: (line 1:20): invalid value for bool type: 3'.
    line, column: where the fault is (from 1, the column in characters; in a
        stream, lines of the stream), or where the bad record starts; None
        when not known (binary input has no lines).
    offset: the byte offset of that place from the input's start (in a
        stream, from the stream's start: for a bad binary record without a
        place of its own, its length prefix), else None.
    record: the number of the bad record of a stream (from 1), else None.
    positions: every place the message names, as (offset, line, column)
        tuples, the first one first.
    hint: for a fault a person can mend, what the pbconv command says on
        its "hint:" line (the nearest field names after an unknown member,
        or what a field takes after a value it cannot take), else None.
    """

    def __init__(self, text, *, message=None, line=None, column=None, offset=None, record=None, positions=(),
                 hint=None):
        super().__init__(text)
        self.message = text if message is None else message
        self.line = line
        self.column = column
        self.offset = offset
        self.record = record
        self.positions = list(positions)
        self.hint = hint

    def __reduce__(self):
        # Dask ships errors between processes: keep the parts, not only the text.
        return (_rebuild, (type(self), self.args[0] if self.args else "", dict(self.__dict__)))


class SchemaError(Error):
    """A .proto file or descriptor set that cannot be built, or a message type
    the schema lacks; the message holds one line a fault, each
    FILE:LINE:COLUMN: message (or FILE: message)."""


def _rebuild(cls, text, attrs):
    error = cls(text)
    error.__dict__.update(attrs)
    return error
