# Completion of the @TAMRISK_COMMAND@ command's words, for bash-completion; the build fills in the
# command's name.

_@TAMRISK_COMMAND@_values() {
  case $1 in
    ril) echo "answer init-fails not-ready refuses silent error short early" ;;
    stack) echo "bthutil widcomm bthutil-read-fails bthutil-set-times-out widcomm-refuses" ;;
    radio) echo "on off discoverable" ;;
    shell) echo "works menubar-fails init-dialog-fails" ;;
    errors) echo "usual other" ;;
    run) echo "Tamrisk Settings" ;;
    answer) echo "ok yes no" ;;
    help) echo "$2" ;;
  esac
}

_@TAMRISK_COMMAND@_options() {
  case $1 in
    '') echo "--device --help --version" ;;
    ril) echo "--delay --help" ;;
    stack) echo "--status --help" ;;
    log) echo "--clear --tail --since --program --help" ;;
    run) echo "--input --script --help" ;;
    advance) echo "--yes --help" ;;
    init) echo "--on-card --runtime --help" ;;
    replay) echo "--picture --size --keep --yes --help" ;;
    passes|status) echo "--format --help" ;;
    *) echo "--help" ;;
  esac
}

_@TAMRISK_COMMAND@() {
  local cur prev words cword
  _init_completion || return
  local commands="init install repair cell ril stack radio shell errors clock speed status log run advance wake boot answer halt replay passes help"

  # The command is the first word that is neither an option nor an option's value.
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --device) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  case $prev in
    --device) _filedir -d; return ;;
    --input|--picture) _filedir; return ;;
    --format)
      if [[ $command == status ]]; then COMPREPLY=($(compgen -W "text json" -- "$cur"))
      else COMPREPLY=($(compgen -W "text csv json" -- "$cur")); fi
      return ;;
    --runtime) COMPREPLY=($(compgen -W "stand-in wine" -- "$cur")); return ;;
    --program) COMPREPLY=($(compgen -W "Tamrisk Settings" -- "$cur")); return ;;
    --since|--tail|--delay|--size|--status) return ;;
  esac
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_@TAMRISK_COMMAND@_options '')" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_@TAMRISK_COMMAND@_options "$command")" -- "$cur"))
  elif [[ $command == init ]]; then
    _filedir -d
  elif [[ $command == replay ]]; then
    _filedir
  elif [[ $prev == "$command" ]]; then
    COMPREPLY=($(compgen -W "$(_@TAMRISK_COMMAND@_values "$command" "$commands")" -- "$cur"))
  fi
}
complete -F _@TAMRISK_COMMAND@ @TAMRISK_COMMAND@
