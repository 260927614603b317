// The branches area's part of the shell: its dialogs, opened by the menu while a repository is open.
import type { Ref } from 'vue'
import type { Area } from '../shell/areas'
import { shellStore } from '../shell/shellStore'
import BranchDialogs from './BranchDialogs.vue'
import { newBranchOpen, pruneOpen, pullInOpen, remotesOpen, switchOpen } from './branchDialogs'

const opens = (open: Ref<boolean>) => () => { if (shellStore.current.value) open.value = true }

export const branchesArea: Area = {
  menu: {
    'new-branch': opens(newBranchOpen),
    'switch-branch': opens(switchOpen),
    'pull-in': opens(pullInOpen),
    prune: opens(pruneOpen),
    remotes: opens(remotesOpen),
  },
  dialogs: BranchDialogs,
}
