// The worktrees area's part of the shell: a new worktree by the menu.
import type { Area } from '../shell/areas'
import { shellStore } from '../shell/shellStore'
import WorktreeDialogs from './WorktreeDialogs.vue'
import { newWorktreeOpen } from './worktreeDialogs'

export const worktreesArea: Area = {
  menu: {
    'new-worktree': () => { if (shellStore.current.value) newWorktreeOpen.value = true },
  },
  dialogs: WorktreeDialogs,
}
