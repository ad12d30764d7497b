protoc -I protos --descriptor_set_out=order.desc protos/shop/order.proto
