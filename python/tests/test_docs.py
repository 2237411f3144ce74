# Every example in the package's docstrings runs and prints what it says.
import doctest

import pytest

import ldlbox
import ldlbox._factor
import ldlbox.mex


@pytest.mark.parametrize("module", [ldlbox, ldlbox._factor, ldlbox.mex], ids=lambda m: m.__name__)
def test_docstring_examples(module):
    result = doctest.testmod(module, optionflags=doctest.ELLIPSIS)
    assert result.attempted > 0
    assert result.failed == 0
