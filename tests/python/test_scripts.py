"""script_text against mohawk-scripts, warnings and errors included."""

import re
import warnings

import pytest

import mohawk
from conftest import ARCHIVES, EXAMPLE, LAYOUT_ARCHIVES, mohawk_command, mohawk_scripts


def diagnostics(stderr, kind):
    """The messages of the WARNING or ERROR lines of mohawk-scripts' standard error."""
    return re.findall(rf"^{kind}: (.*)!$", stderr.decode("latin-1"), re.M)


def script_resources(path):
    return [(r.tag, r.id) for r in mohawk.open(path).resources if r.tag in (b"CARD", b"HSPT")]


def test_example_card_text():
    assert mohawk.open(EXAMPLE).script_text(b"CARD", 3) == (
        "\n\nDumping scripts for card 3!\n==================================\n\n"
        "Stream Type 2:\n\ttransition(16);\n\tswitchCard(1);\n")


@pytest.mark.parametrize("path", [EXAMPLE, ARCHIVES / "mhwk.mhk"], ids=["example", "mhwk.mhk"])
def test_script_text_is_what_mohawk_scripts_prints(path):
    """Text, warnings and errors of every CARD and HSPT resource, each from a fresh open."""
    archive_path = path
    for tag, id in script_resources(archive_path):
        expected = mohawk_scripts(archive_path, tag.decode(), id)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            archive = mohawk.open(archive_path)
            if expected.returncode == 0:
                assert archive.script_text(tag, id) == expected.stdout.decode("latin-1"), (tag, id)
            else:
                with pytest.raises(mohawk.Error) as raised:
                    archive.script_text(tag, id)
                assert [str(raised.value)] == diagnostics(expected.stderr, "ERROR"), (tag, id)
        assert all(w.category is mohawk.ArchiveWarning for w in caught)
        assert [str(w.message) for w in caught] == diagnostics(expected.stderr, "WARNING"), (tag, id)


@pytest.mark.parametrize("name", LAYOUT_ARCHIVES[1:])
def test_script_text_of_the_other_layouts_is_what_mohawk_scripts_prints_per_card(name):
    """mohawk-scripts reads only MHWK archives; `mohawk scripts ARCHIVE ID` prints the same text for a
    card of any layout: that of its CARD resource, then that of its HSPT resource."""
    path = ARCHIVES / name
    archive = mohawk.open(path)
    resources = script_resources(path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        for id in sorted({id for _, id in resources}):
            text = "".join(archive.script_text(tag, id) for tag in (b"CARD", b"HSPT") if (tag, id) in resources)
            assert text == mohawk_command("scripts", path, id).stdout.decode("latin-1"), id


def test_a_warning_made_an_error_raises():
    with warnings.catch_warnings():
        warnings.simplefilter("error", mohawk.ArchiveWarning)
        with pytest.raises(mohawk.ArchiveWarning, match="^No 'NAME' resource with id 3$"):
            mohawk.open(ARCHIVES / "old-layout-0.mhk").script_text(b"CARD", 1)


def test_a_damaged_name_list_raises():
    archive = mohawk.open(ARCHIVES / "damaged-names.mhk")
    for call in (lambda: archive.script_text(b"CARD", 1),):
        with pytest.raises(mohawk.Error) as raised:
            call()
        assert str(raised.value) == "'NAME' resource 3 is damaged"
    assert mohawk.open(EXAMPLE).script_text(b"CARD", 3).endswith("switchCard(1);\n")
