protoc -I protos --include_imports --descriptor_set_out=order.desc protos/shop/order.proto
