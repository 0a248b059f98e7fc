// A tag as a small outlined label in the tag's colour, on a faint tint of it.
import {
  AlertCircle,
  Bell,
  Book,
  Bookmark,
  Briefcase,
  Calendar,
  Camera,
  CheckCircle,
  Clock,
  Code,
  Flag,
  Folder,
  Heart,
  Home,
  Info,
  Music,
  Star,
  Tag as TagIcon,
  Target,
  X,
  Zap,
  type LucideIcon,
} from "lucide-react";
import type { MouseEvent } from "react";

import type { Tag } from "../use-tag-store";

export const tagIcons: Record<string, LucideIcon> = {
  Star,
  Tag: TagIcon,
  Folder,
  Bell,
  Bookmark,
  Heart,
  Flag,
  Home,
  Zap,
  Target,
  Clock,
  Calendar,
  CheckCircle,
  AlertCircle,
  Info,
  Briefcase,
  Code,
  Book,
  Music,
  Camera,
};

const sizes = {
  sm: "gap-1 px-1.5 py-0 text-[11px]",
  md: "gap-1 px-2 py-0.5 text-xs",
  lg: "gap-1.5 px-3 py-1 text-sm",
} as const;

export interface TagBadgeProps {
  tag: Pick<Tag, "name" | "color" | "icon" | "is_favorite">;
  size?: keyof typeof sizes;
  removable?: boolean;
  onRemove?: () => void;
  onClick?: () => void;
  showIcon?: boolean;
}

export function TagBadge({ tag, size = "md", removable = false, onRemove, onClick, showIcon = false }: TagBadgeProps) {
  const Icon = tag.icon ? (tagIcons[tag.icon] ?? TagIcon) : null;
  const remove = (event: MouseEvent) => {
    event.stopPropagation();
    onRemove?.();
  };
  return (
    <span
      data-tag-badge={tag.name}
      onClick={onClick}
      className={`inline-flex items-center border font-medium ${sizes[size]} ${onClick ? "cursor-pointer" : ""}`}
      style={{ borderColor: tag.color, color: tag.color, backgroundColor: `${tag.color}10` }}
    >
      {showIcon && Icon ? <Icon className="h-3 w-3" aria-hidden="true" /> : null}
      {tag.is_favorite ? <Star className="h-3 w-3 fill-current" aria-hidden="true" /> : null}
      {tag.name}
      {removable ? (
        <button type="button" aria-label={`Remove ${tag.name} tag`} onClick={remove} className="ml-0.5 hover:opacity-70">
          <X className="h-3 w-3" />
        </button>
      ) : null}
    </span>
  );
}
