// The commit the Unpushed and History views show: the main window keeps its hash
// (`shellStore.selectedCommit`); this keeps the record itself and the files it changed, read
// again whenever the hash changes. A hash picked outside the list (the command palette) is
// read from the log. Answers for a hash that is no longer selected are dropped.
import { shallowRef, watch } from 'vue'
import { api } from '../api'
import type { Commit, FileStatus } from '../records'
import { shellStore } from '../shell/shellStore'
import { notifyError } from '../toast'

const commit = shallowRef<Commit | null>(null)
const files = shallowRef<FileStatus[]>([])
// While the files of the selected commit are asked for: an empty list is not yet an answer.
const filesLoading = shallowRef(false)

/** Makes `picked` the selected commit and clears the focused file. */
function select(picked: Commit | null): void {
  commit.value = picked
  shellStore.selectedCommit.value = picked?.hash ?? null
  shellStore.unfocus()
}

/** Shows a commit known only by its hash: the History view with it selected. */
function show(hash: string): void {
  shellStore.tab.value = 'changes'
  shellStore.changesView.value = 'history'
  if (commit.value?.hash !== hash) commit.value = null
  shellStore.selectedCommit.value = hash
  shellStore.unfocus()
}

const stillSelected = (hash: string) => shellStore.selectedCommit.value === hash

watch(shellStore.selectedCommit, async (hash) => {
  files.value = []
  shellStore.unfocus()
  filesLoading.value = false
  if (!hash) {
    commit.value = null
    return
  }
  const target = shellStore.commitTarget.value
  if (!target) return
  filesLoading.value = true
  if (commit.value?.hash !== hash) {
    try {
      const [found] = await api.commitHistory(target, hash, 1, 0)
      if (stillSelected(hash)) commit.value = found ?? null
    } catch (error) {
      if (stillSelected(hash)) notifyError(error)
    }
  }
  try {
    const answer = await api.changedFilesInCommit(target, hash)
    if (stillSelected(hash)) files.value = answer
  } catch (error) {
    if (stillSelected(hash)) notifyError(error)
  } finally {
    if (stillSelected(hash)) filesLoading.value = false
  }
})

export const historySelection = { commit, files, filesLoading, select, show }
