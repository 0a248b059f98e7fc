// The folder tree beside the notes and tasks lists: choose a folder, manage folders, and move
// them by drag and drop (onto another folder, or onto the "all" row for the top level).
import { ChevronDown, ChevronRight, Folder as FolderIcon, FolderOpen, MoreHorizontal, Plus } from "lucide-react";
import { useEffect, useState, type DragEvent, type KeyboardEvent } from "react";

import { Menu, MenuContent, MenuItem, MenuTrigger } from "@/ui/menu";
import { Spinner } from "@/ui/spinner";
import { toast } from "@/ui/toaster";

import { folderOperations, useFolderStore, type Folder } from "../use-folder-store";
import { DeleteFolderDialog } from "./delete-folder-dialog";
import { FolderDialog, type FolderDialogTarget } from "./folder-dialog";
import { childrenByParent, isInSubtree } from "./folder-tree-model";

export type EntityType = "note" | "task";

export interface FolderTreeProps {
  entityType: EntityType;
  selectedFolderId: string | null;
  onSelectFolder: (folderId: string | null) => void;
}

const allRow = "";

function onActivate(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      action();
    }
  };
}

async function moveFolder(folders: Folder[], dragged: string, target: string | null): Promise<void> {
  if (dragged === target) return;
  if (target && isInSubtree(folders, dragged, target)) {
    toast.error("Impossible de déplacer un dossier dans l'un de ses sous-dossiers");
    return;
  }
  try {
    await folderOperations.updateFolder(dragged, target === null ? { parent_folder_id: null } : { parent_folder_id: target });
    toast.success("Dossier déplacé avec succès");
  } catch (error) {
    toast.error("Erreur lors du déplacement du dossier", { description: error instanceof Error ? error.message : undefined });
  }
}

export function FolderTree({ entityType, selectedFolderId, onSelectFolder }: FolderTreeProps) {
  const folders = useFolderStore((s) => s.folders);
  const loading = useFolderStore((s) => s.loading);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [dialog, setDialog] = useState<FolderDialogTarget | null>(null);
  const [toDelete, setToDelete] = useState<Folder | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const plural = entityType === "note" ? "notes" : "tâches";

  useEffect(() => {
    void folderOperations.fetchFolders().catch(() => undefined);
  }, []);

  const byParent = childrenByParent(folders);
  const roots = byParent.get("") ?? [];
  const toggle = (id: string) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const dropProps = (target: string) => ({
    onDragOver: (event: DragEvent) => {
      if (!dragged) return;
      event.preventDefault();
      setOver(target);
    },
    onDragLeave: () => setOver((current) => (current === target ? null : current)),
    onDrop: (event: DragEvent) => {
      event.preventDefault();
      const id = dragged ?? event.dataTransfer.getData("text/plain");
      setDragged(null);
      setOver(null);
      if (id) void moveFolder(folders, id, target === allRow ? null : target);
    },
  });

  const renderFolder = (folder: Folder, depth: number) => {
    const children = byParent.get(folder.id) ?? [];
    const open = expanded.has(folder.id);
    const selected = selectedFolderId === folder.id;
    return (
      <li key={folder.id} role="none">
        <div
          draggable
          data-folder-row={folder.name}
          onDragStart={(event) => {
            event.dataTransfer.setData("text/plain", folder.id);
            event.dataTransfer.effectAllowed = "move";
            setDragged(folder.id);
          }}
          onDragEnd={() => {
            setDragged(null);
            setOver(null);
          }}
          {...dropProps(folder.id)}
          className={`group flex items-center gap-1 pr-1 text-sm ${selected ? "bg-accent font-medium" : "hover:bg-accent/60"} ${
            dragged === folder.id ? "opacity-50" : ""
          } ${over === folder.id && dragged !== folder.id ? "outline outline-2 outline-ring" : ""}`}
          style={{ paddingLeft: 12 + depth * 16 }}
        >
          {children.length > 0 ? (
            <button type="button" aria-label={open ? `Replier ${folder.name}` : `Déplier ${folder.name}`} aria-expanded={open} onClick={() => toggle(folder.id)} className="p-0.5">
              {open ? <ChevronDown className="h-3.5 w-3.5" /> : <ChevronRight className="h-3.5 w-3.5" />}
            </button>
          ) : (
            <span className="w-4.5" aria-hidden="true" />
          )}
          <div
            role="treeitem"
            aria-selected={selected}
            aria-expanded={children.length > 0 ? open : undefined}
            aria-level={depth + 1}
            tabIndex={0}
            onClick={() => onSelectFolder(folder.id)}
            onKeyDown={onActivate(() => onSelectFolder(folder.id))}
            className="flex min-w-0 flex-1 cursor-pointer items-center gap-2 py-1.5 outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            {open ? <FolderOpen className="h-4 w-4 shrink-0" aria-hidden="true" /> : <FolderIcon className="h-4 w-4 shrink-0" aria-hidden="true" />}
            <span className="truncate">{folder.name}</span>
          </div>
          <Menu>
            <MenuTrigger aria-label={`Actions du dossier ${folder.name}`} className="p-1 opacity-0 group-hover:opacity-100 focus:opacity-100 data-[state=open]:opacity-100">
              <MoreHorizontal className="h-4 w-4" />
            </MenuTrigger>
            <MenuContent>
              <MenuItem onSelect={() => setDialog({ mode: "create", parentId: folder.id })}>
                Ajouter sous-dossier
              </MenuItem>
              <MenuItem onSelect={() => setDialog({ mode: "edit", folder })}>
                Modifier
              </MenuItem>
              <MenuItem className="text-red-600" onSelect={() => setToDelete(folder)}>
                Supprimer
              </MenuItem>
            </MenuContent>
          </Menu>
        </div>
        {open && children.length > 0 ? (
          <ul role="group">{children.map((child) => renderFolder(child, depth + 1))}</ul>
        ) : null}
      </li>
    );
  };

  return (
    <aside className="flex w-full flex-col gap-2" aria-label="Dossiers">
      <div className="flex items-center justify-between">
        <h2 className="text-sm font-semibold">Dossiers</h2>
        <button type="button" aria-label="Nouveau dossier" onClick={() => setDialog({ mode: "create", parentId: null })} className="p-1 hover:bg-accent">
          <Plus className="h-4 w-4" />
        </button>
      </div>
      {loading && folders.length === 0 ? (
        <div className="flex justify-center p-4">
          <Spinner />
        </div>
      ) : (
        <ul role="tree" aria-label="Dossiers" className="space-y-0.5">
          <li role="none">
            <div
              role="treeitem"
              aria-selected={selectedFolderId === null}
              tabIndex={0}
              onClick={() => onSelectFolder(null)}
              onKeyDown={onActivate(() => onSelectFolder(null))}
              {...dropProps(allRow)}
              className={`flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm ${selectedFolderId === null ? "bg-accent font-medium" : "hover:bg-accent/60"} ${
                over === allRow ? "outline outline-2 outline-ring" : ""
              }`}
            >
              <FolderOpen className="h-4 w-4" aria-hidden="true" />
              Tous les {plural}
            </div>
          </li>
          {roots.map((folder) => renderFolder(folder, 0))}
        </ul>
      )}
      {!loading && roots.length === 0 ? (
        <div className="p-3 text-center text-sm text-muted-foreground">
          <p className="font-medium">Aucun dossier</p>
          <p>Créez-en un pour organiser vos {plural}</p>
        </div>
      ) : null}
      <p className="mt-2 border bg-muted/50 p-2 text-xs text-muted-foreground">
        <strong>Astuce:</strong> Glissez-déposez les dossiers pour les réorganiser et créer une hiérarchie.
      </p>
      <FolderDialog target={dialog} onClose={() => setDialog(null)} />
      <DeleteFolderDialog folder={toDelete} onClose={() => setToDelete(null)} />
    </aside>
  );
}
