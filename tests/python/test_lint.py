"""mohawk.lint against `mohawk lint --json`."""

import json
import warnings

import pytest

import mohawk
from conftest import ARCHIVES, EXAMPLE, LAYOUT_ARCHIVES, from_place_json, mohawk_command

TITLES = {
    "example": [EXAMPLE],
    "layouts": [ARCHIVES / name for name in LAYOUT_ARCHIVES],
    "two": [ARCHIVES / "mhwk.mhk", EXAMPLE],
}


def variable_names(path):
    """The names of the variables that `mohawk xref --json` lists, by number."""
    document = json.loads(mohawk_command("xref", "--json", path).stdout)
    return {variable["number"]: variable["name"] for variable in document["variables"]}


def expected(paths, *options):
    """The command's findings, each archive as its index and each place in the module's shape."""
    document = json.loads(mohawk_command("lint", "--json", *options, *paths).stdout)
    names = [variable_names(path) for path in paths]
    findings = []
    for finding in document["findings"]:
        index = document["archives"].index(finding["archive"])
        place = finding["place"] and from_place_json(finding["place"], names[index])
        findings.append(dict(finding, archive=index, place=place))
    return findings


def lint(paths, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        return mohawk.lint([mohawk.open(path) for path in paths], **options)


@pytest.mark.parametrize("title", TITLES)
@pytest.mark.parametrize("start, ignore", [((), ()), ((1,), ()), ((1, 2), ("unreached-card", "unused-variable"))])
def test_lint_finds_what_mohawk_lint_finds(title, start, ignore):
    options = [f"--start={card}" for card in start] + [f"--ignore={code}" for code in ignore]
    assert lint(TITLES[title], start=list(start), ignore=list(ignore)) == expected(TITLES[title], *options)


def test_the_example_finding():
    assert lint([EXAMPLE]) == [{"code": "unreached-card", "severity": "note", "archive": 0, "card": 3,
                                "place": None, "line": None, "message": "no switchCard of the title leads to card 3",
                                "numbers": [3]}]


def test_an_archive_cut_short_is_a_damaged_archive(tmp_path):
    path = tmp_path / "cut.mhk"
    path.write_bytes(EXAMPLE.read_bytes()[:100])
    assert lint([path]) == expected([path])
    assert [finding["code"] for finding in lint([path])] == ["damaged-archive"]


def test_what_lint_refuses():
    archive = mohawk.open(EXAMPLE)
    with pytest.raises(ValueError, match="^unknown lint code 'no-such-code'$"):
        mohawk.lint([archive], ignore=["no-such-code"])
    with pytest.raises(TypeError):
        mohawk.lint([EXAMPLE])
    with pytest.raises(mohawk.DamagedNamesError):
        mohawk.lint([mohawk.open(ARCHIVES / "damaged-names.mhk")])
