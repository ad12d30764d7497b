# broken.proto's set lacks its import gone.proto: the file cannot be built.
protoc -I protos --descriptor_set_out=ok.desc protos/ok.proto
protoc -I protos --descriptor_set_out=broken.desc protos/broken.proto
cat broken.desc ok.desc > both.desc
