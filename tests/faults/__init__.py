"""Classpath files that never end: the bytes the launcher reads from them."""
