perl -e 'print "\x9b\x01" x 100000' > deep.bin
