perl -e 'print "{\"abc\":", "[" x 100000, "]" x 100000, "}"' > deep.json
