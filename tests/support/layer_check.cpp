// A layer's link check: the layer's library is linked whole beside this, so any of its
// files that calls into a layer above it leaves a symbol nothing defines.
int main() { return 0; }
