// A source of the zuvovev_cuda_sources check; only configured, never compiled.
int forgotten_source() { return 0; }
