protoc -I "$SCHEMAS" --descriptor_set_out=event.desc "$SCHEMAS/event.proto"
