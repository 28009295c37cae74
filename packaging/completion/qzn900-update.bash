# bash completion for qzn900-update
_qzn900_update()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --package)
            _filedir -d
            return
            ;;
        --emulate)
            _filedir json
            return
            ;;
        --emulator-report)
            _filedir
            return
            ;;
        --history | --trusted-keys)
            _filedir -d
            return
            ;;
        --sign)
            _filedir
            return
            ;;
        --outcome)
            COMPREPLY=($(compgen -W 'success failed no-unit several-units power interrupted unfinished bad-package
                skipped older-package' -- "$cur"))
            return
            ;;
        --since | --until)
            # A day, a local date or a date and time: the words, and today's date as a start.
            COMPREPLY=($(compgen -W "today yesterday $(date +%Y-%m-%d)" -- "$cur"))
            return
            ;;
        --serial-ports)
            # The unit is a USB serial device: the patterns of both kinds (escaped, since the option takes
            # a pattern) and the devices of those kinds that are there now; other paths as files.
            if [[ /dev/tty == "$cur"* || $cur == /dev/tty* ]]; then
                local pattern
                COMPREPLY=()
                for pattern in '/dev/ttyUSB*' '/dev/ttyACM*'; do
                    [[ $pattern == "$cur"* ]] && COMPREPLY+=("${pattern/\*/\\*}")
                done
                COMPREPLY+=($(compgen -G "${cur:-/dev/tty}*" | grep -E '^/dev/tty(USB|ACM)[0-9]+$'))
            else
                _filedir
            fi
            return
            ;;
        --lang)
            COMPREPLY=($(compgen -W 'ja en' -- "$cur"))
            return
            ;;
        --unit)
            # A serial number as printed on the unit: nothing to offer.
            return
            ;;
        --clock)
            COMPREPLY=($(compgen -W 'real virtual' -- "$cur"))
            return
            ;;
    esac

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            inspect | list | run | seal | history | help)
                command=${words[i]}
                break
                ;;
        esac
    done

    case $command in
        inspect)
            COMPREPLY=($(compgen -W '--package --trusted-keys --json --lang --version --help' -- "$cur"))
            ;;
        seal)
            # The package's folder, given as it is or with --package.
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--package --sign --json --lang --version --help' -- "$cur"))
            else
                _filedir -d
            fi
            ;;
        list)
            COMPREPLY=($(compgen -W '--package --trusted-keys --serial-ports --json --lang --emulate --clock
                --emulator-report --version --help' -- "$cur"))
            ;;
        run)
            COMPREPLY=($(compgen -W '--package --trusted-keys --all --unit --skip-current --allow-older --dry-run --emulate --clock --serial-ports --yes
                --no --fast --json --trace --emulator-report --history --no-history --lang --version --help' -- "$cur"))
            ;;
        history)
            COMPREPLY=($(compgen -W '--history --unit --since --until --shift --outcome --json --csv --html --verify --lang --version
                --help' -- "$cur"))
            ;;
        help)
            # help COMMAND is COMMAND --help.
            COMPREPLY=($(compgen -W 'inspect list run seal history --lang' -- "$cur"))
            ;;
        *)
            COMPREPLY=($(compgen -W 'inspect list run seal history help --version -V --help' -- "$cur"))
            ;;
    esac
} &&
    complete -F _qzn900_update qzn900-update
