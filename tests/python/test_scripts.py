"""script_text, scripts(id) and xref() against mohawk-scripts, `mohawk scripts --json` and
`mohawk xref --json`, warnings and errors included."""

import json
import re
import warnings

import pytest

import mohawk
from conftest import ARCHIVES, EXAMPLE, LAYOUT_ARCHIVES, from_scripts_json, from_xref_json, mohawk_command, mohawk_scripts


def diagnostics(stderr, kind):
    """The messages of the WARNING or ERROR lines of mohawk-scripts' standard error."""
    return re.findall(rf"^{kind}: (.*)!$", stderr.decode("latin-1"), re.M)


def script_resources(path):
    return [(r.tag, r.id) for r in mohawk.open(path).resources if r.tag in ("CARD", "HSPT")]


def test_example_card_text():
    assert mohawk.open(EXAMPLE).script_text("CARD", 3) == (
        "\n\nDumping scripts for card 3!\n==================================\n\n"
        "Stream Type 2:\n\ttransition(16);\n\tswitchCard(1);\n")


@pytest.mark.parametrize("path", [EXAMPLE, ARCHIVES / "mhwk.mhk"], ids=["example", "mhwk.mhk"])
def test_script_text_is_what_mohawk_scripts_prints(path):
    """Text, warnings and errors of every CARD and HSPT resource, each from a fresh open."""
    archive_path = path
    for tag, id in script_resources(archive_path):
        expected = mohawk_scripts(archive_path, tag, id)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            archive = mohawk.open(archive_path)
            if expected.returncode == 0:
                assert archive.script_text(tag, id) == expected.stdout.decode("latin-1"), (tag, id)
            else:
                with pytest.raises(mohawk.Error) as raised:
                    archive.script_text(tag, id)
                assert type(raised.value) in (mohawk.DamagedNamesError, mohawk.DamagedScriptsError)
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
            text = "".join(archive.script_text(tag, id) for tag in ("CARD", "HSPT") if (tag, id) in resources)
            assert text == mohawk_command("scripts", path, id).stdout.decode("latin-1"), id


def test_a_warning_made_an_error_raises():
    with warnings.catch_warnings():
        warnings.simplefilter("error", mohawk.ArchiveWarning)
        with pytest.raises(mohawk.ArchiveWarning, match="^No 'NAME' resource with id 3$"):
            mohawk.open(ARCHIVES / "old-layout-0.mhk").script_text("CARD", 1)


def test_scripts_is_the_json_documents_card_object(archive_path):
    """Every card of the document in the module's shape; a resource the document marks with an error
    (nesting too deep) raises that error instead."""
    document = json.loads(mohawk_command("scripts", "--json", archive_path).stdout)
    archive = mohawk.open(archive_path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        assert sorted(card["id"] for card in document["cards"]) == list(archive.cards)
        for card in document["cards"]:
            errors = [card.get("card_error"), card.get("hotspots_error")] + \
                [(card[part] or {}).get("error") for part in ("card", "hotspots")]
            errors = [error for error in errors if error]
            if errors:
                with pytest.raises(mohawk.DamagedScriptsError) as raised:
                    archive.scripts(card["id"])
                assert str(raised.value) == errors[0]
            else:
                assert archive.scripts(card["id"]) == from_scripts_json(card)
        with pytest.raises(KeyError) as raised:
            archive.scripts(999)
        assert raised.value.args == ("No 'CARD' or 'HSPT' resource with id 999",)


def test_the_example_cards_scripts():
    archive = mohawk.open(EXAMPLE)
    assert archive.scripts(3) == {
        "id": 3, "name": "cellar", "hotspots": None,
        "card": {"leading_words": [300, 0], "truncated": False, "trailing": b"", "scripts": [
            {"type": 2, "commands": [
                {"opcode": 18, "opcode_name": "transition", "arguments": [16]},
                {"opcode": 2, "opcode_name": "switchCard", "arguments": [1]},
            ]}]},
    }
    # A branch: the default case by its own value, names beside the numbers.
    branch = archive.scripts(2)["card"]["scripts"][0]["commands"][1]
    assert (branch["variable"], branch["variable_name"], [case["value"] for case in branch["cases"]]) == \
        (2, "clockHour", [12, "default"])


def test_a_list_cut_short_keeps_its_stored_count():
    """Card 3 of the MHWK test archive ends inside its commands: each list holds what was read, its
    stored count beside it where that differs, and the list the data ran out in is marked."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        scripts = mohawk.open(ARCHIVES / "mhwk.mhk").scripts(3)
    script = scripts["card"]["scripts"][0]
    assert (len(script["commands"]), script["commands_count"], script["commands_truncated"]) == (1, 9, True)
    assert "scripts_count" not in scripts["card"] and "scripts_truncated" not in scripts["card"]
    hotspots = scripts["hotspots"]
    assert (len(hotspots["records"]), hotspots["records_count"], "records_truncated" in hotspots) == (1, 2, False)
    assert hotspots["trailing"] == b"\x07"


def test_xref_is_the_json_document_of_mohawk_xref(archive_path):
    document = json.loads(mohawk_command("xref", "--json", archive_path).stdout)
    names = {variable["number"]: variable["name"] for variable in document["variables"]}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        assert mohawk.open(archive_path).xref() == from_xref_json(document, names)


def test_script_text_warns_as_one_run_of_mohawk_scripts_at_each_call():
    """An archive without name lists: each call warns of each missing list once, as each run of
    mohawk-scripts does."""
    archive = mohawk.open(ARCHIVES / "old-layout-0.mhk")
    for _ in range(2):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            archive.script_text("CARD", 1)
        assert [str(w.message) for w in caught] == ["No 'NAME' resource with id 3", "No 'NAME' resource with id 4"]


def test_a_damaged_name_list():
    """script_text and xref stop as the commands do; scripts warns and gives the scripts without
    names."""
    archive = mohawk.open(ARCHIVES / "damaged-names.mhk")
    # script_text twice: the second call reads the damaged list again, as each run of the command does.
    for call in (lambda: archive.script_text("CARD", 1), archive.xref, lambda: archive.script_text("CARD", 1)):
        with pytest.raises(mohawk.DamagedNamesError) as raised:
            call()
        assert str(raised.value) == "'NAME' resource 3 is damaged"
    with pytest.warns(mohawk.ArchiveWarning, match="^'NAME' resource 3 is damaged; its names are left out$"):
        scripts = archive.scripts(1)
    assert scripts["id"] == 1 and "card" in scripts
    assert mohawk.open(EXAMPLE).script_text("CARD", 3).endswith("switchCard(1);\n")


def test_script_text_takes_only_script_resources():
    archive = mohawk.open(EXAMPLE)
    with pytest.raises(ValueError, match="CARD or an HSPT"):
        archive.script_text("NAME", 3)
    with pytest.raises(KeyError):
        archive.script_text("CARD", 9)
