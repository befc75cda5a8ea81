"""script_text, scripts(id) and xref() against mohawk-scripts, `mohawk scripts --json` and
`mohawk xref --json`, warnings and errors included."""

import json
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


def test_scripts_is_the_json_documents_card_object(archive_path):
    """Every card of the document; a resource the document marks with an error (nesting too deep, or a
    row the lookup cannot find) raises that error instead."""
    document = json.loads(mohawk_command("scripts", "--json", archive_path).stdout)
    archive = mohawk.open(archive_path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        for card in document["cards"]:
            errors = [card.get("card_error"), card.get("hotspots_error")] + \
                [(card[part] or {}).get("error") for part in ("card", "hotspots")]
            errors = [error for error in errors if error]
            if errors:
                with pytest.raises(mohawk.Error) as raised:
                    archive.scripts(card["id"])
                assert str(raised.value) == errors[0]
            else:
                assert archive.scripts(card["id"]) == card
        with pytest.raises(mohawk.Error) as raised:
            archive.scripts(999)
        assert str(raised.value) == "No 'CARD' or 'HSPT' resource with id 999"


def test_the_example_cards_scripts():
    assert mohawk.open(EXAMPLE).scripts(3) == {
        "id": 3, "name": "cellar", "hotspots": None,
        "card": {"leading_words": [300, 0], "truncated": False, "trailing": "", "scripts": {
            "count": 1, "items": [{"type": 2, "commands": {"count": 2, "items": [
                {"opcode": 18, "opcode_name": "transition", "arguments": {"count": 1, "items": [16]}},
                {"opcode": 2, "opcode_name": "switchCard", "arguments": {"count": 1, "items": [1]}},
            ]}}]}},
    }


def test_xref_is_the_json_document_of_mohawk_xref(archive_path):
    document = json.loads(mohawk_command("xref", "--json", archive_path).stdout)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        assert mohawk.open(archive_path).xref() == document


def test_a_damaged_name_list_raises():
    archive = mohawk.open(ARCHIVES / "damaged-names.mhk")
    for call in (lambda: archive.script_text(b"CARD", 1), lambda: archive.scripts(1), archive.xref):
        with pytest.raises(mohawk.Error) as raised:
            call()
        assert str(raised.value) == "'NAME' resource 3 is damaged"
    assert mohawk.open(EXAMPLE).script_text(b"CARD", 3).endswith("switchCard(1);\n")
