# 100,000 nested block lists on one line: fails at the limit, quickly.
{ echo 'abc:'; head -c 100000 /dev/zero | sed 's/\x0/- /g'; echo x; } > a.yaml
