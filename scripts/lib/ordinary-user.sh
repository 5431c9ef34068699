# Sourced by the scripts that run the program or its tests. Technicians run the program from
# their own account, and root passes the permission and exclusive-open checks that such an
# account meets; so whatever runs the program or the tests runs it as an ordinary user:
#   - started through sudo: as the user who called sudo;
#   - started as root otherwise: as the account kv4872-user, made here when missing;
#   - started as an ordinary user: as that user.
# After `ordinary_user_setup DIRECTORY...`, `as_ordinary_user CMD...` runs CMD as that user with
# a home and a private runtime directory, and the user can pass through every DIRECTORY given.

ordinary_account=kv4872-user
ordinary_user=
ordinary_runtime=
ordinary_made_runtime=

# Whether the user can reach a path (as root we ask through runuser).
_ordinary_can_reach() { runuser -u "$ordinary_user" -- test -x "$1" 2>/dev/null; }

ordinary_user_setup() {
  if [[ $(id -u) -ne 0 ]]; then
    ordinary_user=$(id -un)
    _ordinary_runtime_dir
    return
  fi
  if [[ -n "${SUDO_USER:-}" && "${SUDO_USER}" != root ]]; then
    ordinary_user=$SUDO_USER
  else
    ordinary_user=$ordinary_account
    if ! id -u "$ordinary_user" >/dev/null 2>&1; then
      echo "scripts/${0##*/}: making the ordinary account $ordinary_user to run the program and its tests as"
      useradd --system --user-group --create-home --home-dir "/var/lib/$ordinary_user" \
        --shell /usr/sbin/nologin --comment "kv4872 tests and demo" "$ordinary_user"
    fi
  fi
  # Every directory on the way to the build tree must let the user pass (not list): a tree under
  # /root is closed to others. A traverse-only ACL for this one user opens the way and nothing
  # else.
  local path dir
  for path in "$@"; do
    dir=$path
    local blocked=()
    while [[ "$dir" != / && -n "$dir" ]]; do
      if ! _ordinary_can_reach "$dir"; then blocked=("$dir" "${blocked[@]}"); fi
      dir=$(dirname "$dir")
    done
    for dir in "${blocked[@]}"; do
      if ! _ordinary_can_reach "$dir"; then
        echo "scripts/${0##*/}: letting $ordinary_user pass through $dir (setfacl u:$ordinary_user:x)"
        setfacl -m "u:$ordinary_user:x" "$dir"
      fi
    done
  done
  _ordinary_runtime_dir
}

# A runtime directory of the user's own, as a login session gives it (Qt and the port map use
# it): the session's own where there is one, else a private one made here.
_ordinary_runtime_dir() {
  local uid
  uid=$(id -u "$ordinary_user")
  if [[ $(id -u) -ne 0 && -n "${XDG_RUNTIME_DIR:-}" && -O "${XDG_RUNTIME_DIR}" ]]; then
    ordinary_runtime=$XDG_RUNTIME_DIR
  elif [[ -d "/run/user/$uid" && $(stat -c %u "/run/user/$uid") == "$uid" ]]; then
    ordinary_runtime=/run/user/$uid
  else
    ordinary_runtime=$(mktemp -d "${TMPDIR:-/tmp}/kv4872-runtime-$uid.XXXXXX")
    ordinary_made_runtime=$ordinary_runtime
    if [[ $(id -u) -eq 0 ]]; then chown "$ordinary_user:" "$ordinary_runtime"; fi
  fi
}

ordinary_user_cleanup() {
  if [[ -n "$ordinary_made_runtime" ]]; then rm -rf "$ordinary_made_runtime"; fi
  ordinary_made_runtime=
}

# Runs a command as the ordinary user, with its home and runtime directory and the rest of this
# environment. Started in the background (or in a pipeline) it runs in a subshell of its own,
# which it then becomes, so that the pid the caller holds ($!) is the command's: a signal to it
# reaches the command, not a shell that would leave the command running.
as_ordinary_user() {
  local home
  home=$(getent passwd "$ordinary_user" | cut -d: -f6)
  local environment=(HOME="$home" USER="$ordinary_user" LOGNAME="$ordinary_user"
                     XDG_RUNTIME_DIR="$ordinary_runtime")
  local command=(env XDG_RUNTIME_DIR="$ordinary_runtime" "$@")
  if [[ $(id -u) -eq 0 ]]; then command=(runuser -u "$ordinary_user" -- env "${environment[@]}" "$@"); fi
  if ((BASH_SUBSHELL > 0)); then exec "${command[@]}"; fi
  "${command[@]}"
}
