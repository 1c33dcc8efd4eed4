# bash completion for quillbrook-cli: its commands, their options, the values of --format, and
# file and folder names where a path goes.

_quillbrook_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--format=js" reaches us as "--format" "=" "js".
  if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == = ]]; then
    cur=""
  fi

  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      replace | lowercase | check)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  COMPREPLY=()
  case $command:$prev in
    check:--format)
      mapfile -t COMPREPLY < <(compgen -W "text json" -- "$cur")
      return
      ;;
    check:--root)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    replace:--with | *:--list)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    replace:--marker)
      return
      ;;
  esac

  local words
  case $command in
    "") words="replace lowercase check --help --version" ;;
    replace) words="--marker --with --backup --list --dry-run --quiet -q --help" ;;
    lowercase) words="--list --dry-run --quiet -q --help" ;;
    check) words="--root --list --format --help" ;;
  esac
  if [[ -z $command || $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _quillbrook_cli quillbrook-cli
