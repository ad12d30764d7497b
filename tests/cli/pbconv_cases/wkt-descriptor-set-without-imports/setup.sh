protoc -I protos --descriptor_set_out=event.desc protos/event.proto
