// The repositories area's part of the shell: adding repositories by the menu.
import type { Area } from '../shell/areas'
import { openAdd } from './addRepository'
import RepositoryDialogs from './RepositoryDialogs.vue'

export const repositoriesArea: Area = {
  menu: {
    'add-repository': () => openAdd('open'),
    'clone-repository': () => openAdd('clone'),
    'create-repository': () => openAdd('create'),
  },
  dialogs: RepositoryDialogs,
}
