"""The error that ends kelorun before it runs anything."""


class SetupError(Exception):
    """A problem with the command line or the machine: reported once, nothing run."""
