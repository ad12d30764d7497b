ln a.json b.bin
