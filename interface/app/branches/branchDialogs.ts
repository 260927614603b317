// Which of the branch dialogs is open, and what the window does when a branch moves under it.
import { computed, ref } from 'vue'
import { shellStore as store } from '../shell/shellStore'
import { notify } from '../toast'

export const newBranchOpen = ref(false)
export const switchOpen = ref(false)
export const pullInOpen = ref(false)
export const pruneOpen = ref(false)
export const remotesOpen = ref(false)

/** The remote the current branch pushes to: its upstream up to the first "/". */
export const trackedRemote = computed(() => store.syncState.value?.upstream?.split('/')[0] || null)

/** A branch changed under the window: leave any branch history being read, say so, read again. */
export function branchMoved(message: string): void {
  notify(message)
  store.viewedBranch.value = null
  void store.refresh()
}

export function pruned(deleted: number): void {
  notify(deleted === 1 ? 'Pruned 1 branch' : `Pruned ${deleted} branches`)
  void store.refresh()
}
