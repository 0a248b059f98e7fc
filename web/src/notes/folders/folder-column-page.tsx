// The frame of a list page beside its folder tree: the tree in a side column on wide windows, in a
// sheet titled "Dossiers" (opened by a button with that hidden label) on narrow ones, then the
// page's heading, its actions and its content.
import { FolderOpen } from "lucide-react";
import { useState, type ReactNode } from "react";

import { Sheet, SheetContent, SheetTrigger } from "@/ui/sheet";

import { FolderTree, type EntityType } from "./folder-tree";

export interface FolderColumnPageProps {
  entityType: EntityType;
  folderId: string | null;
  onSelectFolder: (id: string | null) => void;
  heading: string;
  subheading: string;
  actions: ReactNode;
  children: ReactNode;
}

export function FolderColumnPage({ entityType, folderId, onSelectFolder, heading, subheading, actions, children }: FolderColumnPageProps) {
  const [foldersOpen, setFoldersOpen] = useState(false);
  const tree = <FolderTree entityType={entityType} selectedFolderId={folderId} onSelectFolder={onSelectFolder} />;
  return (
    <main className="mx-auto flex max-w-7xl gap-6 p-6">
      <div className="hidden w-64 shrink-0 lg:block">{tree}</div>
      <div className="min-w-0 flex-1 space-y-4">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="flex items-start gap-2">
            <Sheet open={foldersOpen} onOpenChange={setFoldersOpen}>
              <SheetTrigger aria-label="Dossiers" className="p-2 hover:bg-accent lg:hidden">
                <FolderOpen className="h-5 w-5" />
              </SheetTrigger>
              <SheetContent title="Dossiers">{tree}</SheetContent>
            </Sheet>
            <div>
              <h1 className="text-3xl font-bold">{heading}</h1>
              <p className="text-muted-foreground">{subheading}</p>
            </div>
          </div>
          {actions}
        </div>
        {children}
      </div>
    </main>
  );
}
