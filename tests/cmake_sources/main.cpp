// Gives the targets without marked sources a link language; never compiled.
int main() { return 0; }
