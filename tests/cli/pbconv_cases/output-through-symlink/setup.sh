ln -s real.yaml link.yaml
