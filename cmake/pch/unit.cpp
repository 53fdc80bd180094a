// The object of the precompiled header's own target.
