# Third-party libraries linked into the core (found once, here).
