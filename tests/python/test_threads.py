"""Eight threads over separate archives give what one thread gives."""

import threading
import warnings

import mohawk
from conftest import ARCHIVES, EXAMPLE, LAYOUT_ARCHIVES


def everything(path):
    """What the module says of one archive: its resources, their bytes, the script text, the decoded
    scripts, the cross-reference and a digest, errors as their messages."""
    def attempt(call):
        try:
            return call()
        except (mohawk.Error, KeyError) as error:
            return (type(error).__name__, str(error))
    archive = mohawk.open(path)
    result = [archive.layout, archive.resources, archive.cards]
    for resource in archive.resources:
        result.append(archive.read(resource.tag, resource.id))
        if resource.tag in ("CARD", "HSPT"):
            result.append(attempt(lambda: archive.script_text(resource.tag, resource.id)))
            result.append(attempt(lambda: archive.scripts(resource.id)))
    result.append(attempt(lambda: mohawk.lint([archive])))
    result.append(attempt(archive.xref))
    result.append(mohawk.md5(path, 100))
    return result


def test_eight_threads_give_what_one_gives():
    paths = [EXAMPLE] + [ARCHIVES / name for name in LAYOUT_ARCHIVES]
    paths = [paths[i % len(paths)] for i in range(8)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        expected = [everything(path) for path in paths]
        results = [None] * len(paths)

        def work(index):
            for _ in range(20):
                got = everything(paths[index])
                if got != expected[index]:
                    results[index] = got
                    return
            results[index] = expected[index]

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(paths))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert results == expected
