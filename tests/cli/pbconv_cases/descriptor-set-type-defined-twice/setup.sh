protoc -I protos --descriptor_set_out=one.desc protos/one.proto
protoc -I protos --descriptor_set_out=two.desc protos/two.proto
cat one.desc two.desc > both.desc
