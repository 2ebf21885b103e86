# Editor tests.
