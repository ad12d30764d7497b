protoc -I protos --descriptor_set_out=item.desc protos/shop/item.proto
