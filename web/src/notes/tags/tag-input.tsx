// Choosing tags for a note or a task: removable badges for the chosen ones, and a search popup
// that offers favourites, popular tags, every tag (or the matches) and creating a new tag.
import { Command } from "cmdk";
import { Hash, Plus, Star } from "lucide-react";
import { useMemo, useState } from "react";

import { Popover, PopoverContent, PopoverTrigger } from "@/ui/popover";
import { toast } from "@/ui/toaster";

import { tagOperations, useTagStore, type Tag } from "../use-tag-store";
import { TagBadge } from "./tag-badge";

export interface TagInputProps {
  selectedTagIds: string[];
  onChange: (tagIds: string[]) => void;
  placeholder?: string;
  maxTags?: number;
}

const itemClass = "flex cursor-pointer items-center gap-2 px-2 py-1.5 text-sm data-[selected=true]:bg-accent";
const groupClass = "[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:text-muted-foreground";

function Count({ tag }: { tag: Tag }) {
  return tag.usage_count > 0 ? <span className="ml-auto text-xs text-muted-foreground">{tag.usage_count}</span> : null;
}

export function TagInput({ selectedTagIds, onChange, placeholder = "Add tags...", maxTags }: TagInputProps) {
  const tags = useTagStore((s) => s.tags);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const live = useMemo(() => tags.filter((tag) => !tag.deleted_at), [tags]);
  const selected = new Set(selectedTagIds);
  const full = maxTags !== undefined && selectedTagIds.length >= maxTags;
  const text = search.trim();
  const lowered = text.toLowerCase();

  const shown = selectedTagIds.map((id) => live.find((tag) => tag.id === id)).filter((tag): tag is Tag => tag !== undefined);
  const favorites = live.filter((tag) => tag.is_favorite && !selected.has(tag.id));
  const popular = [...live]
    .sort((a, b) => b.usage_count - a.usage_count)
    .slice(0, 5)
    .filter((tag) => !selected.has(tag.id) && !tag.is_favorite);
  const matching = (text
    ? live.filter((tag) => tag.name.toLowerCase().includes(lowered) || (tag.description ?? "").toLowerCase().includes(lowered))
    : live
  ).filter((tag) => !selected.has(tag.id));
  const offerCreate = text !== "" && !live.some((tag) => tag.name.toLowerCase() === lowered);

  const choose = (id: string) => {
    if (full) return;
    if (!selected.has(id)) onChange([...selectedTagIds, id]);
    setSearch("");
    setOpen(false);
  };
  const create = async () => {
    try {
      choose(await tagOperations.getOrCreateTag(text));
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <div className="space-y-1.5">
      <div className="flex flex-wrap items-center gap-1.5">
        {shown.map((tag) => (
          <TagBadge key={tag.id} tag={tag} size="sm" removable onRemove={() => onChange(selectedTagIds.filter((id) => id !== tag.id))} />
        ))}
        <Popover open={open} onOpenChange={(next) => (full ? setOpen(false) : setOpen(next))}>
          <PopoverTrigger
            disabled={full}
            className="inline-flex h-7 items-center gap-1 border border-dashed px-2 text-xs text-muted-foreground hover:bg-accent disabled:opacity-50"
          >
            <Hash className="h-3 w-3" aria-hidden="true" />
            {placeholder}
          </PopoverTrigger>
          {/* The search field has the focus as the picker opens: the first key typed lands in it. */}
          <PopoverContent className="w-64 p-0" align="start" focusOnOpen="[cmdk-input]">
            <Command shouldFilter={false} label="Tags">
              <Command.Input value={search} onValueChange={setSearch} placeholder="Search or create tags..." className="h-9 w-full border-b bg-transparent px-3 text-sm outline-none" />
              <Command.List className="max-h-64 overflow-y-auto p-1">
                {offerCreate ? (
                  <Command.Group heading="Create new tag" className={groupClass}>
                    <Command.Item value={`create:${text}`} onSelect={() => void create()} className={itemClass}>
                      <Plus className="h-3.5 w-3.5" aria-hidden="true" />
                      Create "{text}"
                    </Command.Item>
                  </Command.Group>
                ) : null}
                {!text && favorites.length > 0 ? (
                  <Command.Group heading="Favorites" className={groupClass}>
                    {favorites.map((tag) => (
                      <Command.Item key={tag.id} value={`fav:${tag.id}`} onSelect={() => choose(tag.id)} className={itemClass}>
                        <Star className="h-3.5 w-3.5 fill-current" style={{ color: tag.color }} aria-hidden="true" />
                        {tag.name}
                        <Count tag={tag} />
                      </Command.Item>
                    ))}
                  </Command.Group>
                ) : null}
                {!text && popular.length > 0 ? (
                  <Command.Group heading="Popular" className={groupClass}>
                    {popular.map((tag) => (
                      <Command.Item key={tag.id} value={`pop:${tag.id}`} onSelect={() => choose(tag.id)} className={itemClass}>
                        <span className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: tag.color }} aria-hidden="true" />
                        {tag.name}
                        <Count tag={tag} />
                      </Command.Item>
                    ))}
                  </Command.Group>
                ) : null}
                {matching.length > 0 ? (
                  <Command.Group heading={text ? "Matching tags" : "All tags"} className={groupClass}>
                    {matching.map((tag) => (
                      <Command.Item key={tag.id} value={`tag:${tag.id}`} onSelect={() => choose(tag.id)} className={itemClass}>
                        <span className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: tag.color }} aria-hidden="true" />
                        {tag.name}
                        <Count tag={tag} />
                      </Command.Item>
                    ))}
                  </Command.Group>
                ) : null}
                {!offerCreate && matching.length === 0 ? <p className="py-4 text-center text-sm text-muted-foreground">No tags found.</p> : null}
              </Command.List>
            </Command>
          </PopoverContent>
        </Popover>
      </div>
      {maxTags !== undefined ? (
        <p className="text-xs text-muted-foreground">
          {selectedTagIds.length} / {maxTags} tags selected
        </p>
      ) : null}
    </div>
  );
}
