// Which of the worktree dialogs is open, and what follows a worktree made by one.
import { computed, ref } from 'vue'
import { showTab } from '../shell/navigation'
import { shellStore as store } from '../shell/shellStore'
import { notify } from '../toast'
import { hookEditorShown } from './hooks'
import { worktreeHooks } from './worktreeShell'

export const newWorktreeOpen = ref(false)

// The checkout the Flatten dialog flattens ("" for the repository itself); none while closed.
export const flattenRoot = ref<string | null>(null)
export const flattenOpen = computed({
  get: () => flattenRoot.value !== null,
  set: (shown: boolean) => { if (!shown) flattenRoot.value = null },
})

/** The worktree made last, which the list shows at once. */
export const justCreated = ref<string | null>(null)

export function worktreeCreated(path: string, branch: string): void {
  justCreated.value = path
  notify(`Made a worktree on ${branch}`)
  void store.refresh()
  worktreeHooks.created(path, branch)
}

export function editHook(): void {
  showTab('worktrees')
  hookEditorShown.value = true
}
