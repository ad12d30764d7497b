// The yardstick for start-up: a C++ program that does nothing, linked static
// like the converter and started the same way.
int main() { return 0; }
