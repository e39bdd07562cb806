"""Quick start: load the two modules of the toolkit."""
import pytrelk_internal
import trelk_extras

print(pytrelk_internal.__doc__)
print(trelk_extras.__doc__)
