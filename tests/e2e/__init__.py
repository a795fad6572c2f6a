"""End-to-end suites: the built launchers in real folders, natively and under Wine."""
