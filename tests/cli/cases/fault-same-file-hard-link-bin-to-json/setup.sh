ln a.bin b.json
