# bash completion for quillbyte: its commands, options, the values of --eol, --bom and -j, the
# code-page names that 'quillbyte list' prints, and files.

# The code-page names quillbyte takes: each label in lower case with hyphens for spaces, and the
# other names of each, as 'quillbyte list' prints them.
_quillbyte_code_pages() {
  "${1:-quillbyte}" list 2>/dev/null | awk -F '  +' '
    /^  / {
      label = tolower($2); gsub(/ /, "-", label); if (!seen[label]++) print label
      n = split($3, others, /, */)
      for (i = 1; i <= n; i++) if (others[i] != "" && !seen[others[i]]++) print others[i]
    }
    END { if (!seen["utf-16be"]++) print "utf-16be" }'
}

_quillbyte() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  local prev=""
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  local common="--eol --to --bom --editorconfig --no-editorconfig -q --quiet -v --verbose
    -0 --null --json -r --recursive --hidden --no-ignore --exclude --follow-links -j --jobs
    --candidates --help"
  local convert_only="--from --from-eol --force --trash -n --dry-run -k --keep-date"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "check convert list --help --version" -- "$cur")
    return
  fi
  case "$prev" in
    --eol | --from-eol)
      mapfile -t COMPREPLY < <(compgen -W "lf crlf cr" -- "$cur")
      return
      ;;
    --bom)
      mapfile -t COMPREPLY < <(compgen -W "keep add remove" -- "$cur")
      return
      ;;
    --to | --from | --candidates)
      mapfile -t COMPREPLY < <(compgen -W "$(_quillbyte_code_pages "${COMP_WORDS[0]}")" -- "$cur")
      return
      ;;
    -j | --jobs | --exclude)
      return
      ;;
  esac
  local command="${COMP_WORDS[1]}"
  if [[ "$cur" == -* ]]; then
    case "$command" in
      convert) mapfile -t COMPREPLY < <(compgen -W "$common $convert_only" -- "$cur") ;;
      check) mapfile -t COMPREPLY < <(compgen -W "$common" -- "$cur") ;;
    esac
    return
  fi
  [[ "$command" == list ]] && return
  # Files and folders, with the file names as they are (spaces included).
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _quillbyte quillbyte
