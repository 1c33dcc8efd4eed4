#!/usr/bin/env bash
# The stress tools' rounds on one CLI: qb-mutate's rounds of the kinds beyond a walked run
# (list, named pages, undo under mutation, the journal store planted or swapped, two runs at
# once) and of the walked migrate, then qb-killundo's rounds of every command. Prints each
# tool's table. Run it as root (qb-mutate's tree belongs to nobody).
#   bash bench/before/stress.sh CLI BUILD [MUTATE_ROUNDS] [KILLUNDO_ROUNDS] [SEED]
# e.g. bash bench/before/stress.sh /work/before-cli build-bench 330 600 1
set -uo pipefail
cli=$(realpath "$1") build=$2 mutate_rounds=${3:-330} killundo_rounds=${4:-600} seed=${5:-1}
kinds=$("$build/bench/qb-mutate" --only '?' 2>&1 | sed -n 's/^commands: //p' | tr ' ' '\n' |
  grep -E -- '-list$|-named$|^undo-|\+|^migrate' | paste -sd,)
echo "== qb-mutate --rounds $mutate_rounds --seed $seed --only $kinds"
"$build/bench/qb-mutate" --cli "$cli" --rounds "$mutate_rounds" --seed "$seed" --only "$kinds" \
  --max-reports 0 | sed -n '/^command/,/^(first/p;/rounds in/p'
echo
echo "== qb-killundo --rounds $killundo_rounds --seed $seed"
"$build/bench/qb-killundo" --cli "$cli" --rounds "$killundo_rounds" --seed "$seed" \
  --max-reports 0 | sed -n '/^command/,/^(killed/p;/rounds in/p'
