#!/usr/bin/env bash
# The tree's layering: no file includes a header of a folder above its own in LAYERS, no include
# circle joins files, every folder that holds C++ files is in LAYERS, and the README's layout table
# lists every folder of the tree and none that does not exist. Prints each fault; fails when there is
# one.
#     layering_test.sh SOURCE_DIR
set -u
cd "$1" || exit 2

# The layering, top first: one level a line, the folders of a level separated by spaces. A file may
# include the headers of its own level and of the levels below it. A file belongs to the longest
# folder here that holds it (engines/mohawk/utils/archive.h to engines/mohawk/utils).
LAYERS='
tests fuzz examples bench
python
cli mohawk
io scripts
tool
engines/mohawk
engines/mohawk/utils
common
model
'

failed=0
fault() {
    echo "$*"
    failed=1
}

# The files of the tree: git's when this is a work tree (untracked ones that are not ignored too),
# else every file outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard | sort -u)
else
    files=$(find . \( -name 'build*' -o -name node_modules -o -name '.git' \) -prune -o -type f -print |
        sed 's|^\./||' | sort)
fi
sources=$(grep -E '\.(cpp|h)$' <<<"$files" | while read -r f; do [ -f "$f" ] && echo "$f"; done)

# level_of FOLDER: the folder's level (0 at the top) and the longest folder of LAYERS holding it.
declare -A level=()
n=0
while read -r line; do
    [ -z "$line" ] && continue
    for folder in $line; do level[$folder]=$n; done
    n=$((n + 1))
done <<<"$LAYERS"
layer_of() {
    local path=$1 best=""
    for folder in "${!level[@]}"; do
        if [[ $path == "$folder"/* ]] && [ ${#folder} -gt ${#best} ]; then best=$folder; fi
    done
    echo "$best"
}

# Every include of a file of the tree, by its path from the root or from the including file's folder.
edges=$(while read -r file; do
    dir=$(dirname "$file")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" | while read -r inc; do
        if [ -f "$inc" ]; then
            echo "$file $inc"
        elif [ -f "$dir/$inc" ]; then
            echo "$file $(realpath -m --relative-to=. "$dir/$inc")"
        fi
    done
done <<<"$sources")

declare -A folder_of=()
while read -r file; do
    [ -z "$file" ] && continue
    folder=$(layer_of "$file")
    if [ -z "$folder" ]; then
        fault "$file: its folder $(dirname "$file")/ is in no level of LAYERS (tests/dev/layering_test.sh)"
    fi
    folder_of[$file]=$folder
done <<<"$sources"

while read -r file inc; do
    [ -z "$file" ] && continue
    from=${folder_of[$file]:-} to=${folder_of[$inc]:-}
    [ -z "$from" ] || [ -z "$to" ] && continue
    if [ "${level[$to]}" -lt "${level[$from]}" ]; then
        fault "$file includes $inc: $to/ stands above $from/"
    fi
done <<<"$edges"

# tsort names the files of each circle it meets, after a line "tsort: -: input contains a loop:".
if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null); then
    while read -r circle; do
        fault "include circle: $circle"
    done < <(awk '/input contains a loop/ { if (c != "") print c " -> " first; c = ""; next }
                  { sub(/^tsort: /, ""); if (c == "") { c = $0; first = $0 } else c = c " -> " $0 }
                  END { if (c != "") print c " -> " first }' <<<"$loops")
fi

# The README's layout table: its rows' folders (| `engines/mohawk/` | ...).
table=$(sed -n '/^## Layout$/,/^## /p' README.md | sed -n 's/^| `\([^`]*\)\/` |.*/\1/p')
if [ -z "$table" ]; then
    fault "README.md: no layout table under \"## Layout\""
fi
while read -r folder; do
    [ -z "$folder" ] && continue
    [ -d "$folder" ] || fault "README.md: the layout table lists $folder/, which does not exist"
done <<<"$table"
for folder in "${!level[@]}"; do
    grep -qxF "$folder" <<<"$table" || fault "README.md: the layout table has no row for $folder/ of LAYERS"
done
for top in $(awk -F/ 'NF > 1 { print $1 }' <<<"$files" | sort -u); do
    grep -q -e "^$top\$" -e "^$top/" <<<"$table" || fault "README.md: the layout table has no row for $top/"
done

exit $failed
