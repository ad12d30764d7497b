mkdir x.json
