# abc holding 10001 nested flow lists: one level more than the reader takes.
{ printf 'abc: '; head -c 10001 /dev/zero | tr '\0' '['; head -c 10001 /dev/zero | tr '\0' ']'; echo; } > a.yaml
