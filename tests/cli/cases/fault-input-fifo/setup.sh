mkfifo in.json
(printf '%s' '{"abc":"x","def":{"member1":"m"}}' > in.json &)
